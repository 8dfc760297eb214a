#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "files/routes.h"
#include "http/request.h"
#include "messages/messages.h"

namespace vk::files {

// The query of GET /files and GET /file; empty texts count as not given.
struct FileQuery {
    bool preview = false;
    std::string session;
    std::string root;
    std::string path;
};

// Refused (400) when a key is given twice or preview is not "true"/"false".
http::Taken<FileQuery> take_file_query(const http::Request& req);

// The folder a request's paths are confined to: the working folder of the
// named session, else a registered project folder or a direct child of one.
// The refusal is the reply (400, 403 or 404) in the request's language.
http::Taken<std::string> file_base(const RouteState& state, const FileQuery& query, Lang lang);

// Whether a canonical root is a project's folder or a direct child of one.
bool root_is_registered(std::string_view canonical_root, const std::vector<std::string>& project_paths);

}  // namespace vk::files
