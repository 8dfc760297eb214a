/*
 * Turns a chosen agent into a new tab in the home state. The path runs from the choice to a
 * command and folder, then to the project that owns the folder, then to the account that project
 * names or the user picks, and ends in at, which opens the tab and saves. Account answers may come
 * late, so the workspace key taken at the start travels along and is compared again before
 * anything opens. The folder list is loaded separately, but from uses it to find the project.
 */
#include "screens/home/new_session_flow.h"

#include "l10n/app_localizations.h"
#include "net/project_api.h"
#include "screens/accounts/accounts_panel.h"
#include "screens/home/home_requests.h"
#include "screens/home/home_sessions.h"

namespace vk::screens {
namespace {

const l10n::AppLocalizations& t() { return l10n::appL10n(); }

// The project is the part before the first colon: "p1:w2" gives "p1", and an id without a colon
// comes back whole.
QString projectOf(const QString& workspaceId) { return workspaceId.section(QLatin1Char(':'), 0, 0); }

}  // namespace

NewSessionFlow::NewSessionFlow(HomeState& state, HomeRequests& requests, HomeSessions& sessions, QWidget* window)
    : state_(state), requests_(requests), sessions_(sessions), window_(window) {}

void NewSessionFlow::fromChoice(const platform::AgentChoice& choice) {
    from(choice, std::nullopt, state_.config.yoloAgents);
}

void NewSessionFlow::from(const platform::AgentChoice& choice, std::optional<QString> cwd, bool skipApprovals) {
    const std::optional<QStringList> cmd = choice.command(skipApprovals);
    // An absent or empty command leaves the program name empty; the checks below then work with
    // that empty name.
    const QString program = cmd && !cmd->isEmpty() ? cmd->first() : QString();
    const std::optional<net::Workspace>& workspace = state_.workspace;
    if (!cwd && workspace) cwd = workspace->path;
    // Taken before any request is sent, so that a later answer can be matched with the workspace
    // the user was in when choosing.
    const QString key = state_.workspaceKey();
    if (!HomeSessions::runsUnderAccount(program)) {
        startAt(cmd, choice.label, cwd, std::nullopt, key);
        return;
    }

    std::optional<QString> projectId;
    // The first target with exactly the same path decides. Paths are compared as plain strings, so
    // a subfolder of a workspace does not match and leads to the account picker.
    for (const widgets::SessionTarget& target : state_.targets) {
        if (cwd && target.path == *cwd) {
            projectId = projectOf(target.id);
            break;
        }
    }
    // Covers the workspace's own folder when the list of targets is not loaded yet or does not
    // contain it.
    if (!projectId && workspace && cwd == workspace->path) projectId = projectOf(workspace->id);
    if (!projectId) {
        pickAccount(choice, cmd, cwd, program, key);
        return;
    }

    // Without the account the project names, nothing starts: a session under
    // another account (or none) would spend the wrong quota.
    auto failed = [this] {
        state_.snack(t().pick("プロジェクトのアカウント設定を取得・保存できません。別のアカウントでは起動しません。",
                              "Could not load or save project accounts. No fallback account will be used."));
    };
    // Captures by value, because choice is the caller's reference and the locals end with this
    // method, while the answer may arrive afterwards.
    sessions_.projectAccount(*projectId, program, [=, this](const HomeSessions::Account& account) {
        switch (account.outcome) {
            case HomeSessions::Account::Outcome::Named:
                return startAt(cmd, choice.label + QStringLiteral(" · ") + account.label, cwd, account.id, key);
            case HomeSessions::Account::Outcome::Ask: return pickAccount(choice, cmd, cwd, program, key);
            case HomeSessions::Account::Outcome::Failed: return failed();
        }
    });
}

void NewSessionFlow::pickAccount(const platform::AgentChoice& choice, const std::optional<QStringList>& cmd,
                                 const std::optional<QString>& cwd, const QString& provider, const QString& key) {
    if (key != state_.workspaceKey()) return;
    // A child of the home window: an answer after it has gone starts nothing.
    auto* picker = new AccountsPanel(
        requests_.connection(), provider, true,
        [this, label = choice.label, cmd, cwd, key](const std::optional<net::AgentAccount>& account) {
            if (!account) return;
            // No account at all means the picker was left without a choice, and nothing starts; an
            // account with an empty id is a choice, and starts the session with no account id.
            if (account->id.isEmpty())
                startAt(cmd, label, cwd, std::nullopt, key);
            else
                startAt(cmd, label + QStringLiteral(" · ") + account->label, cwd, account->id, key);
        },
        window_);
    // open() returns at once, so the picker has to outlive this method and delete itself when
    // closed.
    picker->setAttribute(Qt::WA_DeleteOnClose);
    picker->open();
}

void NewSessionFlow::startAt(const std::optional<QStringList>& cmd, const QString& name,
                             const std::optional<QString>& cwd, const std::optional<QString>& accountId,
                             const QString& key) {
    // Checked here as well as in pickAccount, since the workspace can change while the picker is
    // open.
    if (key != state_.workspaceKey()) return;
    at(cmd, name, cwd, accountId);
}

void NewSessionFlow::at(const std::optional<QStringList>& cmd, const std::optional<QString>& name,
                        const std::optional<QString>& cwd, const std::optional<QString>& accountId) {
    state_.change([&] {
        auto pane = std::make_shared<TabPane>();
        pane->cmd = cmd;
        pane->name = name;
        pane->cwd = cwd ? cwd : (state_.workspace ? std::optional<QString>(state_.workspace->path) : std::nullopt);
        pane->accountId = accountId;
        state_.model.open(SessionTab::session(pane));
    });
    state_.save();
}

void NewSessionFlow::loadTargets() {
    // Each call takes the next number, and an answer counts only while its number is the latest.
    // After calls 1 and 2, the answer to 1 finds targetsAsked_ at 2 and is dropped, even if it
    // arrives last.
    const quint64 number = ++targetsAsked_;
    auto listWorkspaces = [this, number](const QString& projectId) {
        requests_.projects().listWorkspaces(projectId,
                                            [this, number](const net::ApiResult<QList<net::Workspace>>& result) {
                                                if (!result.ok() || number != targetsAsked_) return;
                                                QList<widgets::SessionTarget> targets;
                                                for (const net::Workspace& w : result.value())
                                                    targets.append({w.id, w.name, w.path});
                                                state_.change([&] { state_.targets = targets; });
                                            });
    };
    if (state_.workspace) return listWorkspaces(projectOf(state_.workspace->id));
    requests_.projects().listProjects(
        [this, number, listWorkspaces](const net::ApiResult<QList<net::Project>>& result) {
            // A failed or empty answer leaves the targets as they were. The number is checked here
            // too, so that an outdated answer does not send a second request.
            if (!result.ok() || result.value().isEmpty() || number != targetsAsked_) return;
            listWorkspaces(result.value().first().id);
        });
}

}  // namespace vk::screens
