/*
 * Registers the three GET routes for listing a folder, reading a file and completing a directory
 * path. Each handler takes its query parts, checks the token, does the file work and turns the
 * result or the error into a reply. The listing and reading routes resolve a base folder from the
 * shared state first, while the completion route works from the typed path alone.
 */
#include "files/routes.h"

#include <exception>

#include "base/log.h"
#include "files/base.h"
#include "files/listing.h"
#include "files/reading.h"
#include "files/suggest.h"
#include "http/auth.h"
#include "http/query.h"

namespace vk::files {
namespace {

http::Response file_error_reply(const FileError& error, Lang lang) {
    auto [status, text] = file_error(error, lang);
    return http::text_reply(status, std::move(text));
}

}  // namespace

void add_routes(http::Router& router, const RouteState& state) {
    // The state is captured by value: the handler outlives this call, and its copies of the shared
    // pointers keep the token and the stores alive.
    router.add("GET", "/files", [state](const http::Request& req) {
        auto token = http::take_token_query(req);
        if (!token) return std::move(token).refusal();
        auto query = take_file_query(req);
        if (!query) return std::move(query).refusal();
        Lang lang = http::take_lang(req);
        // The query is parsed before the token is compared, so a malformed query gets its own
        // refusal even when the token is wrong. No folder is resolved or read until this check has
        // passed.
        if (auto refused = http::check_token(req, &*token, *state.auth_token, http::TokenForm::HeaderOrQuery))
            return *refused;
        auto base = file_base(state, *query, lang);
        if (!base) return std::move(base).refusal();
        auto rows = list_dir(*base, query->path);
        if (!rows) return file_error_reply(rows.error(), lang);
        http::Json out = http::Json::array();
        for (const auto& row : *rows) out.push_back(row.to_json());
        return http::json_reply(out);
    });

    router.add("GET", "/file", [state](const http::Request& req) {
        auto token = http::take_token_query(req);
        if (!token) return std::move(token).refusal();
        auto query = take_file_query(req);
        if (!query) return std::move(query).refusal();
        Lang lang = http::take_lang(req);
        if (auto refused = http::check_token(req, &*token, *state.auth_token, http::TokenForm::HeaderOrQuery))
            return *refused;
        auto base = file_base(state, *query, lang);
        if (!base) return std::move(base).refusal();
        // Handlers already run on the blocking pool, so a slow read holds up
        // only this request; a read that fails abnormally (out of memory)
        // still gets its own reply.
        try {
            // The preview flag picks the wider reach: preview_file follows absolute and "~/"
            // paths, read_file looks inside the base.
            auto content = query->preview ? preview_file(*base, query->path) : read_file(*base, query->path);
            if (!content) return file_error_reply(content.error(), lang);
            return http::json_reply(content->to_json());
        } catch (const std::exception& e) {
            log::error("files", "file read failed", {{"path", query->path}, {"error", e.what()}});
            return http::text_reply(500, "file read failed");
        }
    });

    router.add("GET", "/dirs", [state](const http::Request& req) {
        auto token = http::take_token_query(req);
        if (!token) return std::move(token).refusal();
        auto params = http::query_map(req);
        if (auto refused = http::check_token(req, &*token, *state.auth_token, http::TokenForm::HeaderOrQuery))
            return *refused;
        // Without a path parameter this stays empty, and suggest_dirs then offers the visible
        // folders of the home directory.
        std::string typed;
        for (const auto& [name, value] : params)
            if (name == "path") typed = value;
        http::Json out = http::Json::array();
        for (auto& dir : suggest_dirs(typed)) out.push_back(std::move(dir));
        return http::json_reply(out);
    });
}

}  // namespace vk::files
