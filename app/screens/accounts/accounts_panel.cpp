/*
 * Lets the user click an account, add one, or cancel, and reports the outcome once the dialog
 * finishes. The constructor builds the widgets, draws them with an empty list and sends the list
 * request; its answer and a failed add come back through refreshView, which redraws from
 * accounts_, busy_ and failed_. A choice goes through finishWith, which stores it in result_ and
 * accepts the dialog. The finished signal then passes result_ to the callback, so a rejected
 * dialog passes an empty one.
 */
#include "screens/accounts/accounts_panel.h"

#include <algorithm>

#include <QtGui/QColor>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include "l10n/app_localizations.h"
#include "platform/agent_choices.h"
#include "widgets/agent_icon.h"
#include "widgets/glyphs.h"
#include "widgets/ui_theme.h"

namespace vk::screens {
namespace {

constexpr int kWidth = 440;
constexpr int kListMaxHeight = 240;
constexpr int kRowHeight = 32;
// Both the limit of the label field and the total in its counter.
constexpr int kLabelMax = 64;
constexpr int kMaxContentHeight = 560;

const l10n::AppLocalizations& t() { return l10n::appL10n(); }
const theme::ColorScheme& scheme() { return widgets::uiTheme().scheme; }
QString css(QRgb c) { return QColor::fromRgba(c).name(QColor::HexArgb); }

// The row and its labels handle no mouse events, so a click on them goes on to the list and
// arrives as itemClicked. The caller sets the object name.
QWidget* accountRow(const net::AgentAccount& account, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 0, 8, 0);
    layout->setSpacing(8);
    layout->addWidget(new widgets::AgentIcon(account.provider, 16, row));
    auto* text = new QLabel(account.provider + QStringLiteral(" · ") + account.label, row);
    text->setObjectName(QStringLiteral("text"));
    layout->addWidget(text, 1);
    auto* open = new QLabel(row);
    // Drawn for the row's pixel ratio so that the icon stays sharp on a scaled screen.
    open->setPixmap(widgets::glyphPixmap(widgets::Glyph::OpenInNew, 14, QColor::fromRgba(scheme().onSurfaceVariant),
                                         row->devicePixelRatioF()));
    layout->addWidget(open);
    return row;
}

}  // namespace

const QStringList& AccountsPanel::providers() { return platform::accountProviders(); }

// A given provider fixes both the filter of the list and the provider of a new account; without
// one, all accounts show and the first provider is preselected. The argument of value_or is
// evaluated in either case, so providers() must not be empty.
AccountsPanel::AccountsPanel(const net::ServerConnection& connection, const std::optional<QString>& provider,
                             bool pickerMode, Done done, QWidget* parent)
    : QDialog(parent),
      api_(connection),
      givenProvider_(provider),
      provider_(provider.value_or(providers().first())),
      done_(std::move(done)) {
    setObjectName(QStringLiteral("accountsPanel"));
    // Which agent's accounts: a picker opened for one says so.
    const platform::AgentChoice* agent = provider ? platform::agentOfProgram(*provider) : nullptr;
    // A provider that agentOfProgram does not know gets the general title, as does a panel for all
    // of them.
    setWindowTitle(agent ? t().accountsTitleFor(agent->label) : t().accountsTitle());
    setFixedWidth(kWidth);

    auto* outer = new QVBoxLayout(this);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    content_ = new QWidget(scroll_);
    auto* layout = new QVBoxLayout(content_);
    layout->setContentsMargins(0, 0, 0, 0);
    // The build steps set the widget pointers that refreshView and the counter use, so they must
    // run before the lines at the end of the constructor. Their order is also the order on screen.
    buildIntro(layout);
    buildList(layout);
    buildAddForm(layout);
    if (pickerMode) buildUseExisting(layout);
    layout->addStretch(1);
    scroll_->setWidget(content_);
    outer->addWidget(scroll_, 1);
    outer->addLayout(buildActions());

    // The signal comes after accept and reject alike, so Cancel, Escape and a choice all report
    // through this one place.
    connect(this, &QDialog::finished, this, [this] {
        if (done_) done_(result_);
    });

    // textChanged does not fire for the empty field at the start, so the first count is set by
    // hand.
    counter_->setText(QStringLiteral("0/%1").arg(kLabelMax));
    refreshView();
    label_->setFocus();
    // busy_ starts as true, which keeps adding off until this request is answered.
    load();
}

// What the panel is for, and the line shown while the list cannot be read.
void AccountsPanel::buildIntro(QVBoxLayout* layout) {
    auto* about = new QLabel(
        t().pick(
            "アカウントごとにログインを保存します。初回は開いた端末でログインしてください。既存のCLIのログインは変更しません。",
            "Keep a separate sign-in for each account. Sign in through the terminal on first "
            "use. Your existing CLI sign-in is not changed."),
        content_);
    about->setWordWrap(true);
    about->setStyleSheet(QStringLiteral("color:%1;").arg(css(scheme().onSurfaceVariant)));
    layout->addWidget(about);

    failure_ = new QLabel(t().pick("取得できません", "Unavailable"), content_);
    failure_->setObjectName(QStringLiteral("failure"));
    failure_->setStyleSheet(QStringLiteral("color:%1;").arg(css(scheme().error)));
    layout->addWidget(failure_);
}

// The accounts; a click on one picks it.
void AccountsPanel::buildList(QVBoxLayout* layout) {
    list_ = new QListWidget(content_);
    list_->setObjectName(QStringLiteral("accounts"));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        // The item holds an index into accounts_, not its row number, since the list may be
        // filtered. If the first account belongs to another provider and is left out, row 0 holds
        // 1.
        const qsizetype i = item->data(Qt::UserRole).toLongLong();
        if (i >= 0 && i < accounts_.size()) finishWith(accounts_[i]);
    });
    layout->addWidget(list_);

    auto* divider = new QFrame(content_);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color:%1;").arg(css(scheme().outlineVariant)));
    layout->addWidget(divider);
}

// The new account: its agent (unless the panel is for one), label and "Add".
void AccountsPanel::buildAddForm(QVBoxLayout* layout) {
    if (!givenProvider_) {
        providerChoice_ = new QComboBox(content_);
        providerChoice_->setObjectName(QStringLiteral("provider"));
        providerChoice_->addItems(providers());
        providerChoice_->setCurrentText(provider_);
        // activated fires only when the user chooses, not for the setCurrentText above. An index
        // out of range keeps the current provider.
        connect(providerChoice_, &QComboBox::activated, this,
                [this](int index) { provider_ = providers().value(index, provider_); });
        layout->addWidget(providerChoice_);
    }

    layout->addWidget(new QLabel(t().pick("表示名（仕事用・個人用など）", "Label (work, personal, etc.)"), content_));
    label_ = new QLineEdit(content_);
    label_->setObjectName(QStringLiteral("label"));
    label_->setMaxLength(kLabelMax);
    layout->addWidget(label_);
    counter_ = new QLabel(content_);
    counter_->setObjectName(QStringLiteral("counter"));
    counter_->setAlignment(Qt::AlignRight);
    counter_->setStyleSheet(QStringLiteral("color:%1;font-size:11px;").arg(css(scheme().onSurfaceVariant)));
    layout->addWidget(counter_);
    // Counts UTF-16 units, so a character such as an emoji can add 2 or more to the count.
    connect(label_, &QLineEdit::textChanged, this,
            [this](const QString& text) { counter_->setText(QStringLiteral("%1/%2").arg(text.size()).arg(kLabelMax)); });
    connect(label_, &QLineEdit::returnPressed, this, &AccountsPanel::add);

    add_ = new QPushButton(t().pick("登録して端末を開く", "Add and open terminal"), content_);
    add_->setObjectName(QStringLiteral("add"));
    add_->setProperty("filled", true);
    // An auto-default button in a QDialog is pressed by Enter. With this off on each button here,
    // Enter in the label field only runs add through returnPressed.
    add_->setAutoDefault(false);
    connect(add_, &QPushButton::clicked, this, &AccountsPanel::add);
    layout->addWidget(add_);
}

void AccountsPanel::buildUseExisting(QVBoxLayout* layout) {
    auto* existing = new QPushButton(t().pick("既存のCLIのログインで開く", "Use existing CLI sign-in"), content_);
    existing->setObjectName(QStringLiteral("useExisting"));
    existing->setAutoDefault(false);
    connect(existing, &QPushButton::clicked, this, [this] {
        // The empty id marks the choice as no stored account. provider_ is read at the click, so
        // the latest choice in the combo box counts.
        finishWith(net::AgentAccount{QString(), provider_, QString()});
    });
    layout->addWidget(existing);
}

// The row sits outside the scroll area, so Cancel stays in view when the content scrolls. The
// layout has no parent until the constructor adds it to the outer one.
QHBoxLayout* AccountsPanel::buildActions() {
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    auto* cancel = new QPushButton(t().pick("キャンセル", "Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    actions->addWidget(cancel);
    return actions;
}

AccountsPanel::~AccountsPanel() = default;

// A failed request leaves accounts_ untouched and still clears busy_, so an account can be added
// even when the list could not be read.
void AccountsPanel::load() {
    api_.list([this](net::ApiResult<QList<net::AgentAccount>> listed) {
        if (listed.ok()) {
            accounts_ = listed.value();
            failed_ = false;
        } else {
            failed_ = true;
        }
        busy_ = false;
        refreshView();
    });
}

void AccountsPanel::add() {
    const QString label = label_->text().trimmed();
    // The label is trimmed first, so one of spaces alone counts as empty. The busy_ check is
    // needed besides the disabled button, because Enter in the field calls add directly and could
    // send a second request.
    if (label.isEmpty() || busy_) return;
    busy_ = true;
    refreshView();
    api_.add(provider_, label, [this](net::ApiResult<net::AgentAccount> added) {
        // busy_ stays set on success, since the panel closes here. After a failure the typed label
        // remains and can be sent again.
        if (added.ok()) return finishWith(added.value());
        failed_ = true;
        busy_ = false;
        refreshView();
    });
}

void AccountsPanel::finishWith(const std::optional<net::AgentAccount>& account) {
    // Must be set before accept, which emits finished at once and so has the callback read it.
    result_ = account;
    accept();
}

// Must run after each change of accounts_, busy_ or failed_: the widgets show nothing new until
// then, and the indices stored in the items are valid only for the accounts_ they were made from.
void AccountsPanel::refreshView() {
    failure_->setVisible(failed_);
    // The combo box exists only when no provider was given.
    if (providerChoice_) providerChoice_->setEnabled(!busy_);
    add_->setEnabled(!busy_);

    list_->clear();
    int shown = 0;
    for (qsizetype i = 0; i < accounts_.size(); ++i) {
        const net::AgentAccount& account = accounts_[i];
        if (givenProvider_ && account.provider != *givenProvider_) continue;
        auto* item = new QListWidgetItem(list_);
        item->setData(Qt::UserRole, static_cast<qlonglong>(i));
        // The width is left to the list; the fixed height is what the sum below relies on.
        item->setSizeHint(QSize(0, kRowHeight));
        QWidget* row = accountRow(account, list_);
        row->setObjectName(QStringLiteral("account:") + account.id);
        list_->setItemWidget(item, row);
        ++shown;
    }
    // Two rows give 2 * 32 + 2 = 66 and seven give 226. Eight would need 258, so the height stops
    // at 240 and the list scrolls.
    list_->setFixedHeight(std::min(kListMaxHeight, shown * kRowHeight + 2));
    list_->setVisible(shown > 0);
    // The whole content scrolls only when the screen is too short for it.
    scroll_->setMinimumHeight(std::min(content_->sizeHint().height(), kMaxContentHeight));
}

}  // namespace vk::screens
