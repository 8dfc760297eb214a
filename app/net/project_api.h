#pragma once

#include <functional>
#include <optional>

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include "net/api_error.h"
#include "net/http_client.h"
#include "net/records.h"

namespace vk::net {

// Projects and their workspaces. A failed status gives ProjectApiException
// whose text is the server's plain-text error (in the request's language), or
// "Error (<status>)" when the body is empty, not UTF-8 or an HTML page.
// setAccount is limited to kSetAccountTimeLimitMs, every other call to
// kTimeLimitMs.
class ProjectApi : public RestClient {
public:
    static constexpr int kTimeLimitMs = 16000;
    static constexpr int kSetAccountTimeLimitMs = 8000;

    using RestClient::RestClient;

    // GET /projects
    void listProjects(std::function<void(ApiResult<QList<Project>>)> done);
    // POST /projects {"path"}: the new project.
    void addProject(const QString& path, std::function<void(ApiResult<Project>)> done);
    // POST /projects/{id}/pin {"pinned"}: only status 200 passes.
    void setPinned(const QString& projectId, bool pinned, std::function<void(ApiStatus)> done);
    // POST /projects/order {"ids"}: only status 200 passes.
    void setOrder(const QStringList& ids, std::function<void(ApiStatus)> done);
    // POST /projects/{id}/accounts {"provider", "account_id"} (null without an
    // account): the project after the change.
    void setAccount(const QString& projectId, const QString& provider, const std::optional<QString>& accountId,
                    std::function<void(ApiResult<Project>)> done);
    // GET /workspaces?project=<id>
    void listWorkspaces(const QString& projectId, std::function<void(ApiResult<QList<Workspace>>)> done);
    // POST /workspaces {"project_id", "name"}: the new worktree.
    void createWorktree(const QString& projectId, const QString& name, std::function<void(ApiResult<Workspace>)> done);
    // DELETE /workspaces/worktree?project_id=<id>&path=<path>: any 2xx passes.
    void deleteWorktree(const QString& projectId, const QString& path, std::function<void(ApiStatus)> done);
};

}  // namespace vk::net
