/*
 * Shows one drop-down per account provider and writes a picked account to the server straight
 * away. Loading asks for the accounts, then for the projects, and the choices stay disabled until
 * both have arrived. Loading and saving work alike: they set busy_, loaded_, failed_ and project_,
 * then call refreshView(), which derives the whole display from those fields. While busy_ is set
 * the panel cannot be closed through its button or reject().
 */
#include "screens/projects/project_accounts_panel.h"

#include <algorithm>

#include <QtWidgets/QComboBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include "l10n/app_localizations.h"
#include "platform/agent_choices.h"
#include "screens/projects/dialog_parts.h"
#include "widgets/agent_icon.h"

namespace vk::screens {
namespace {

constexpr int kWidth = 420;
constexpr int kProviderColumn = 64;

const l10n::AppLocalizations& t() { return l10n::appL10n(); }

}  // namespace

const QStringList& ProjectAccountsPanel::providers() { return platform::accountProviders(); }

ProjectAccountsPanel::ProjectAccountsPanel(const net::ServerConnection& connection, const net::Project& project,
                                           QWidget* parent)
    : QDialog(parent), projects_(connection), accounts_(connection), project_(project) {
    setObjectName(QStringLiteral("projectAccountsPanel"));
    setFixedWidth(kWidth);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(explanationLabel(t().pick("ここで選んだアカウントで新しい端末を開きます。起動済みの端末は変わりません。",
                                                "New terminals use these accounts. Existing terminals keep their accounts."),
                                       this));
    failure_ = errorLabel(t().pick("プロジェクトのアカウント設定を取得・保存できません。別のアカウントでは起動しません。",
                                   "Could not load or save project accounts. No fallback account will be used."),
                          this);
    failure_->setObjectName(QStringLiteral("failure"));
    layout->addWidget(failure_);

    auto* grid = new QGridLayout;
    grid->setColumnMinimumWidth(1, kProviderColumn);
    grid->setColumnStretch(2, 1);
    // The position in providers() is also the index into choices_; refreshView() relies on both
    // having the same order and length.
    for (int i = 0; i < providers().size(); ++i) {
        const QString& provider = providers()[i];
        grid->addWidget(new widgets::AgentIcon(provider, 16, this), i, 0);
        grid->addWidget(new QLabel(provider, this), i, 1);
        auto* choice = new QComboBox(this);
        choice->setObjectName(QStringLiteral("project-account-") + provider);
        // activated fires for a user's pick only, not for changes made by code, so refilling the
        // list does not save anything.
        connect(choice, &QComboBox::activated, this, [this, choice, provider](int index) {
            const QString id = choice->itemData(index).toString();
            // The "Choose on launch" entry carries an empty id, which is sent as no account at
            // all.
            save(provider, id.isEmpty() ? std::nullopt : std::optional<QString>(id));
        });
        grid->addWidget(choice, i, 2);
        choices_ << choice;
    }
    layout->addLayout(grid);

    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("progress"));
    // An empty range turns the bar into a moving busy indicator, since there is no progress to
    // measure.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setFixedHeight(4);
    layout->addWidget(progress_);

    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    close_ = new QPushButton(t().pick("閉じる", "Close"), this);
    close_->setObjectName(QStringLiteral("close"));
    close_->setAutoDefault(false);
    connect(close_, &QPushButton::clicked, this, &QDialog::accept);
    actions->addWidget(close_);
    layout->addLayout(actions);

    // busy_ starts as true, so this first pass shows the progress bar and locks the controls
    // before the request goes out.
    refreshView();
    load();
}

ProjectAccountsPanel::~ProjectAccountsPanel() = default;

void ProjectAccountsPanel::reject() {
    // A save under way would finish behind a closed dialog, its outcome shown nowhere.
    if (busy_) return;
    QDialog::reject();
}

// On a failure loaded_ stays false, which leaves the choices disabled: without the server's
// current state nothing can be picked.
void ProjectAccountsPanel::load() {
    accounts_.list([this](net::ApiResult<QList<net::AgentAccount>> accounts) {
        if (!accounts.ok()) {
            failed_ = true;
            busy_ = false;
            return refreshView();
        }
        // The account list travels in the capture and is stored only once the projects have
        // arrived too, so a half-finished load leaves no partial state.
        projects_.listProjects([this, list = accounts.value()](net::ApiResult<QList<net::Project>> listed) {
            if (listed.ok()) {
                accountList_ = list;
                const auto it = std::find_if(listed->begin(), listed->end(),
                                             [this](const net::Project& p) { return p.id == project_.id; });
                // The record passed to the constructor may be old, so the server's copy replaces
                // it. A project that is no longer listed counts as a failure.
                if (it != listed->end()) {
                    project_ = *it;
                    loaded_ = true;
                } else {
                    failed_ = true;
                }
            } else {
                failed_ = true;
            }
            busy_ = false;
            refreshView();
        });
    });
}

// Setting busy_ first disables the choices, so a second save cannot start before this one is
// answered. An earlier failure message is cleared at the same time.
void ProjectAccountsPanel::save(const QString& provider, const std::optional<QString>& accountId) {
    busy_ = true;
    failed_ = false;
    refreshView();
    // On failure project_ is left alone, and refreshView() then puts the drop-down back on the
    // stored account.
    projects_.setAccount(project_.id, provider, accountId, [this](net::ApiResult<net::Project> changed) {
        if (changed.ok())
            project_ = changed.value();
        else
            failed_ = true;
        busy_ = false;
        refreshView();
    });
}

void ProjectAccountsPanel::refreshView() {
    setWindowTitle(t().pick("プロジェクトのアカウント", "Project accounts") + QStringLiteral(" · ") + project_.name);
    failure_->setVisible(failed_);
    progress_->setVisible(busy_);
    close_->setEnabled(!busy_);
    for (int i = 0; i < providers().size(); ++i) {
        const QString& provider = providers()[i];
        QComboBox* choice = choices_[i];
        // Clearing and refilling moves the current index several times; the blocker keeps those
        // signals from going out.
        const QSignalBlocker quiet(choice);
        choice->clear();
        choice->addItem(t().pick("起動時に選択", "Choose on launch"), QString());
        bool named = false;
        const QString chosen = project_.accounts.value(provider);
        for (const net::AgentAccount& account : accountList_) {
            if (account.provider != provider) continue;
            choice->addItem(account.label, account.id);
            named = named || account.id == chosen;
        }
        // A stored account missing from the list still gets an entry with its id, so the choice is
        // shown as set rather than as "Choose on launch". Before loading ends, accountList_ is
        // empty and a stored account looks like this as well.
        if (!chosen.isEmpty() && !named) choice->addItem(t().pick("取得できません", "Unavailable"), chosen);
        // With no stored account, chosen is empty and matches the first entry, whose data is an
        // empty string.
        choice->setCurrentIndex(choice->findData(chosen));
        choice->setEnabled(!busy_ && loaded_);
    }
}

}  // namespace vk::screens
