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

// Read-only browsing of files under a project or a session's working folder.
// A failed status gives FileApiException whose text is the server's
// plain-text error, or a fixed text by status when the body is empty, not
// UTF-8 or an HTML page. Every call is limited to kTimeLimitMs.
class FileApi : public RestClient {
public:
    static constexpr int kTimeLimitMs = 16000;

    using RestClient::RestClient;

    // GET /files?root=<root>&path=<path>: status 200 passes.
    void list(const QString& path, const QString& root, std::function<void(ApiResult<QList<FileEntry>>)> done);
    // GET /file?preview=true[&session=<id>][&root=<root>]&path=<path>: status 200 passes.
    void read(const QString& path, const std::optional<QString>& root, const std::optional<QString>& sessionId,
              std::function<void(ApiResult<FileContent>)> done);
    // GET /dirs?path=<prefix>: the folders the server suggests for a typed
    // prefix; a status outside 2xx gives the empty list.
    void suggestDirs(const QString& prefix, std::function<void(ApiResult<QStringList>)> done);
};

}  // namespace vk::net
