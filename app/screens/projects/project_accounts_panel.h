#pragma once

#include <optional>

#include <QtCore/QList>
#include <QtCore/QStringList>
#include <QtWidgets/QDialog>

#include "net/account_api.h"
#include "net/project_api.h"
#include "net/records.h"

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace vk::screens {

// The per-provider account choice of one project: a drop-down per provider
// ("project-account-<provider>") whose change is stored on the server at
// once; "Choose on launch" clears the choice. No result; open it with
// open() and reload the projects when it finishes.
class ProjectAccountsPanel : public QDialog {
public:
    ProjectAccountsPanel(const net::ServerConnection& connection, const net::Project& project,
                         QWidget* parent = nullptr);
    ~ProjectAccountsPanel() override;

    // "claude", "codex", "gemini".
    static const QStringList& providers();

    const net::Project& project() const { return project_; }
    bool busy() const { return busy_; }
    bool loaded() const { return loaded_; }
    bool failed() const { return failed_; }
    // The clients it asks (tests shorten their limits).
    net::ProjectApi& projectApi() { return projects_; }
    net::AccountApi& accountApi() { return accounts_; }

    // Esc and the window's close button: refused while "Close" is disabled.
    void reject() override;

private:
    void load();
    void save(const QString& provider, const std::optional<QString>& accountId);
    void refreshView();

    net::ProjectApi projects_;
    net::AccountApi accounts_;
    net::Project project_;
    QList<net::AgentAccount> accountList_;
    bool busy_ = true;
    bool loaded_ = false;
    bool failed_ = false;

    QLabel* failure_;
    QList<QComboBox*> choices_;
    QProgressBar* progress_;
    QPushButton* close_;
};

}  // namespace vk::screens
