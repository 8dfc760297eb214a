/*
 * Shows the agent accounts with what is left of their usage and keeps both current by polling. The
 * constructor, the timer and a finished panel call refresh, which asks for the list and hands it
 * to fetchUsage; there each good answer sends the next request. Every path ends in finish, which
 * alone clears refreshing_ and so lets the next refresh in. accounts_, usage_ and failed_ hold
 * what is known, and rebuild makes the entry widgets anew from them after each answer.
 */
#include "screens/accounts/account_status_bar.h"

#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>
#include <nlohmann/json.hpp>

#include "l10n/app_localizations.h"
#include "screens/accounts/accounts_panel.h"
#include "screens/accounts/usage_text.h"
#include "widgets/agent_icon.h"
#include "widgets/glyphs.h"
#include "widgets/ui_theme.h"

namespace vk::screens {
namespace {

const l10n::AppLocalizations& t() { return l10n::appL10n(); }
const theme::ColorScheme& scheme() { return widgets::uiTheme().scheme; }
// Keeps the alpha, which comes first in the name: opaque red 0xffff0000 gives "#ffff0000".
QString css(QRgb c) { return QColor::fromRgba(c).name(QColor::HexArgb); }

// One account in the strip; a click opens the accounts panel.
class AccountEntry : public QWidget {
public:
    AccountEntry(const net::AgentAccount& account, const QString& text, std::function<void()> onClick, QWidget* parent)
        : QWidget(parent), onClick_(std::move(onClick)) {
        setObjectName(QStringLiteral("account:") + account.id);
        setCursor(Qt::PointingHandCursor);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(4, 0, 4, 0);
        layout->setSpacing(4);
        layout->addWidget(new widgets::AgentIcon(account.provider, 12, this));
        auto* label = new QLabel(text, this);
        label->setObjectName(QStringLiteral("text"));
        layout->addWidget(label);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // The release must fall inside the entry, so a press that is dragged off before letting go
        // opens nothing.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onClick_) onClick_();
    }

private:
    std::function<void()> onClick_;
};

// A row that scrolls sideways under the wheel, without a scroll bar.
class SidewaysScroll : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

protected:
    void wheelEvent(QWheelEvent* event) override {
        const QPoint delta = event->angleDelta();
        QScrollBar* bar = horizontalScrollBar();
        // A notch of an ordinary wheel is 120 units and moves the row by 60; turning up lowers the
        // value and goes left. A sideways delta wins over a vertical one, and setValue clamps to
        // the bar's range, which exists although the bar is hidden.
        bar->setValue(bar->value() - (delta.x() != 0 ? delta.x() : delta.y()) / 2);
        event->accept();
    }
};

}  // namespace

AccountStatusBar::AccountStatusBar(net::ServerConnection& connection,
                                   std::function<void(const net::AgentAccount&)> onOpen, QWidget* parent,
                                   int refreshIntervalMs)
    : QWidget(parent), api_(connection), connection_(&connection), onOpen_(std::move(onOpen)) {
    setObjectName(QStringLiteral("accountStatusBar"));
    setFixedHeight(kHeight);
    QFont small = font();
    small.setPixelSize(11);
    setFont(small);

    auto* layout = new QHBoxLayout(this);
    // The one pixel at the top leaves room for the line that paintEvent draws there.
    layout->setContentsMargins(4, 1, 4, 0);
    layout->setSpacing(4);
    manage_ = new QToolButton(this);
    manage_->setObjectName(QStringLiteral("manage"));
    manage_->setIconSize(QSize(14, 14));
    manage_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    manage_->setAutoRaise(true);
    manage_->setStyleSheet(QStringLiteral("QToolButton{padding:0 4px;min-height:18px;font-size:11px;}"));
    connect(manage_, &QToolButton::clicked, this, &AccountStatusBar::manage);
    layout->addWidget(manage_);

    auto* scroll = new SidewaysScroll(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The row fills at least the viewport, so its stretch keeps the entries to the left, and it
    // grows past it when they need more width.
    scroll->setWidgetResizable(true);
    row_ = new QWidget(scroll);
    entries_ = new QHBoxLayout(row_);
    entries_->setContentsMargins(0, 0, 0, 0);
    entries_->setSpacing(10);
    failure_ = new QLabel(row_);
    failure_->setObjectName(QStringLiteral("failure"));
    failure_->hide();
    entries_->addWidget(failure_);
    entries_->addStretch(1);
    scroll->setWidget(row_);
    layout->addWidget(scroll, 1);

    // Both calls use manage_ and failure_, and retranslate also runs rebuild, so they come after
    // the row and its layout are built.
    retranslate();
    restyle();

    timer_ = new QTimer(this);
    timer_->setInterval(refreshIntervalMs);
    connect(timer_, &QTimer::timeout, this, &AccountStatusBar::refresh);
    timer_->start();
    // The timer first fires after a whole interval, so the first refresh is started by hand.
    refresh();
}

// Left to QWidget's destructor, the child dialogs would go only after this class's members, which
// the panel's callback uses.
AccountStatusBar::~AccountStatusBar() {
    // An open panel goes first, while what its answer reaches exists.
    qDeleteAll(findChildren<QDialog*>(Qt::FindDirectChildrenOnly));
}

// The pointer holds until a newer record for the same account replaces this one, so callers should
// not keep it across a refresh.
const nlohmann::ordered_json* AccountStatusBar::usageOf(const QString& accountId) const {
    auto it = usage_.constFind(accountId);
    return it == usage_.constEnd() ? nullptr : it->get();
}

void AccountStatusBar::refresh() {
    if (refreshing_) return;
    refreshing_ = true;
    api_.list([this](net::ApiResult<QList<net::AgentAccount>> listed) {
        if (!listed.ok()) return finish(true);
        accounts_ = listed.value();
        // Only a good list clears the failure; the usage requests that follow can set it again.
        failed_ = false;
        rebuild();
        fetchUsage(accounts_);
    });
}

// Takes the list by value and shortens it by one on each call. With accounts A and B it asks for A
// holding [B], then for B holding [], and the call with the empty list finishes the refresh.
void AccountStatusBar::fetchUsage(QList<net::AgentAccount> left) {
    if (left.isEmpty()) return finish(false);
    const QString id = left.takeFirst().id;
    api_.usage(id, [this, id, left = std::move(left)](net::ApiResult<nlohmann::ordered_json> usage) {
        // The accounts after a failed one keep their earlier records.
        if (!usage.ok()) return finish(true);
        usage_[id] = std::make_shared<const nlohmann::ordered_json>(usage.value());
        rebuild();
        fetchUsage(left);
    });
}

void AccountStatusBar::finish(bool failed) {
    // A false argument leaves failed_ as it is, because refresh has already cleared it after the
    // good list.
    if (failed) failed_ = true;
    refreshing_ = false;
    rebuild();
}

void AccountStatusBar::manage() {
    // The QPointer turns null when the connection is destroyed; a click then does nothing.
    if (!connection_) return;
    auto* panel = new AccountsPanel(
        *connection_, std::nullopt, /*pickerMode=*/false,
        [this](std::optional<net::AgentAccount> account) {
            // Runs after Cancel too, with no account. If a refresh is already under way, this one
            // is dropped, not queued.
            refresh();
            if (account && onOpen_) onOpen_(*account);
        },
        this);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    // Returns at once; the outcome arrives later through the callback above.
    panel->open();
}

void AccountStatusBar::rebuild() {
    failure_->setVisible(failed_);
    // Everything after the failure text and before the stretch.
    while (entries_->count() > 2) {
        // takeAt only unhooks the item from the layout, so the widget and the item are deleted one
        // by one. Pointers to entries are therefore invalid after each rebuild.
        QLayoutItem* item = entries_->takeAt(1);
        delete item->widget();
        delete item;
    }
    // Index 0 is the failure label. The first account goes to 1, the second to 2, and the stretch
    // moves along behind them.
    int at = 1;
    for (const net::AgentAccount& account : accounts_) {
        const nlohmann::ordered_json* record = usageOf(account.id);
        // After a failure each entry is labelled as if it had no record, while the tooltip below
        // still gets the stored one.
        const QString text = account.provider + QStringLiteral(" · ") + account.label + QStringLiteral("  ") +
                             usageLabel(t(), failed_ ? nullptr : record);
        auto* entry = new AccountEntry(account, text, [this] { manage(); }, row_);
        entry->setToolTip(usageDetails(t(), record));
        entries_->insertWidget(at++, entry);
    }
}

void AccountStatusBar::retranslate() {
    manage_->setText(t().pick("アカウント", "Accounts"));
    failure_->setText(t().pick("取得できません", "Unavailable"));
    // The usage texts and their tooltips are in the language too.
    rebuild();
}

void AccountStatusBar::restyle() {
    // The colour is drawn into the pixmap, so a theme change needs a new icon.
    manage_->setIcon(
        QIcon(widgets::glyphPixmap(widgets::Glyph::ManageAccounts, 14, QColor::fromRgba(scheme().onSurface), 2.0)));
    failure_->setStyleSheet(QStringLiteral("color:%1;").arg(css(scheme().error)));
    // paintEvent reads the scheme itself, so a repaint is enough for the background and the line.
    update();
}

void AccountStatusBar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) retranslate();
    if (widgets::isThemeChange(*event)) restyle();
}

void AccountStatusBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgba(scheme().surfaceContainerLow));
    painter.setPen(QColor::fromRgba(scheme().outlineVariant));
    painter.drawLine(0, 0, width(), 0);
}

}  // namespace vk::screens
