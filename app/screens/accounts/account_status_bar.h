#pragma once

#include <functional>
#include <memory>

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <nlohmann/json_fwd.hpp>

#include "net/account_api.h"
#include "net/records.h"
#include "net/server_connection.h"

class QHBoxLayout;
class QLabel;
class QTimer;
class QToolButton;

namespace vk::screens {

// The strip along the bottom of the home window: an "Accounts" button and
// every account with the rest of its usage windows, asked one account after
// the other, refreshed every 60 seconds (never two refreshes at once).
// Clicking the button or an account opens the accounts panel; the account
// it gives back goes to onOpen (the home window opens a terminal running the
// provider's program under it).
//
// Another server means a new bar.
class AccountStatusBar : public QWidget {
public:
    static constexpr int kHeight = 22;
    static constexpr int kRefreshMs = 60000;

    AccountStatusBar(net::ServerConnection& connection, std::function<void(const net::AgentAccount&)> onOpen,
                     QWidget* parent = nullptr, int refreshIntervalMs = kRefreshMs);
    ~AccountStatusBar() override;

    // What the timer runs: the account list, then each account's usage in
    // turn. Does nothing while a refresh is under way.
    void refresh();

    const QList<net::AgentAccount>& accounts() const { return accounts_; }
    // The newest usage record of the account, or nullptr.
    const nlohmann::ordered_json* usageOf(const QString& accountId) const;
    bool refreshing() const { return refreshing_; }
    bool failed() const { return failed_; }
    // The client it asks (tests shorten its limits).
    net::AccountApi& api() { return api_; }

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void retranslate();
    void restyle();
    void fetchUsage(QList<net::AgentAccount> left);
    void finish(bool failed);
    void manage();
    void rebuild();

    net::AccountApi api_;
    // For the accounts panel it opens.
    QPointer<net::ServerConnection> connection_;
    std::function<void(const net::AgentAccount&)> onOpen_;
    QList<net::AgentAccount> accounts_;
    QHash<QString, std::shared_ptr<const nlohmann::ordered_json>> usage_;
    bool refreshing_ = false;
    bool failed_ = false;

    QToolButton* manage_;
    QHBoxLayout* entries_;
    QWidget* row_;
    QLabel* failure_;
    QTimer* timer_;
};

}  // namespace vk::screens
