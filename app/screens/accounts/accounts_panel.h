#pragma once

#include <functional>
#include <optional>

#include <QtCore/QList>
#include <QtCore/QStringList>
#include <QtWidgets/QDialog>

#include "net/account_api.h"
#include "net/records.h"

class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace vk::screens {

// The agent accounts: the list (of one provider, or all), adding one, and,
// in picker mode, "Use existing CLI sign-in". Opens window-modal with
// open(); `done` gets the account the user clicked or added, the marker
// account {"", provider, ""} for the existing sign-in, or nothing on
// "Cancel". The caller opens a terminal for the account it gets.
class AccountsPanel : public QDialog {
public:
    using Done = std::function<void(std::optional<net::AgentAccount>)>;

    AccountsPanel(const net::ServerConnection& connection, const std::optional<QString>& provider, bool pickerMode,
                  Done done, QWidget* parent = nullptr);
    ~AccountsPanel() override;

    // "claude", "codex", "gemini".
    static const QStringList& providers();

    // The provider of a new account.
    const QString& provider() const { return provider_; }
    const QList<net::AgentAccount>& accounts() const { return accounts_; }
    bool busy() const { return busy_; }
    bool failed() const { return failed_; }
    // The client it asks (tests shorten its limits).
    net::AccountApi& api() { return api_; }

private:
    void buildIntro(QVBoxLayout* layout);
    void buildList(QVBoxLayout* layout);
    void buildAddForm(QVBoxLayout* layout);
    void buildUseExisting(QVBoxLayout* layout);
    QHBoxLayout* buildActions();
    void load();
    void add();
    void finishWith(const std::optional<net::AgentAccount>& account);
    void refreshView();

    net::AccountApi api_;
    std::optional<QString> givenProvider_;
    QString provider_;
    Done done_;
    std::optional<net::AgentAccount> result_;
    QList<net::AgentAccount> accounts_;
    bool busy_ = true;
    bool failed_ = false;

    QScrollArea* scroll_;
    QWidget* content_;
    QLabel* failure_;
    QListWidget* list_;
    QComboBox* providerChoice_ = nullptr;
    QLineEdit* label_;
    QLabel* counter_;
    QPushButton* add_;
};

}  // namespace vk::screens
