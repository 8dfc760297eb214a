#pragma once

#include <functional>

#include <QtCore/QList>
#include <QtCore/QString>
#include <nlohmann/json_fwd.hpp>

#include "net/api_error.h"
#include "net/http_client.h"
#include "net/records.h"

namespace vk::net {

// Agent accounts and their usage. Only status 200 passes; any other fails
// with a plain ApiError (kind HttpStatus) whose text is "HTTP <status>".
// Every call is limited to kTimeLimitMs.
class AccountApi : public RestClient {
public:
    static constexpr int kTimeLimitMs = 16000;

    using RestClient::RestClient;

    // GET /accounts
    void list(std::function<void(ApiResult<QList<AgentAccount>>)> done);
    // POST /accounts {"provider", "label"}: the new account.
    void add(const QString& provider, const QString& label, std::function<void(ApiResult<AgentAccount>)> done);
    // GET /accounts/{id}/usage: the usage object as the server sent it (the
    // accounts panels read its fields).
    void usage(const QString& accountId, std::function<void(ApiResult<nlohmann::ordered_json>)> done);
};

}  // namespace vk::net
