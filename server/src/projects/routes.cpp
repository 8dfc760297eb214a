/*
 * Serves the HTTP routes that list, add, order, pin and remove projects, tie accounts to them, and
 * manage their workspaces. A handler first parses its inputs, then checks the token, and only then
 * touches shared data. Project changes follow one pattern under the store's mutex: copy the store,
 * change it, save it, and put the copy back if the save fails. Workspace handlers take no store
 * lock themselves but pass the shared store on to the functions that do the work.
 */
#include "projects/routes.h"

#include <mutex>

#include "accounts/accounts.h"
#include "base/log.h"
#include "http/auth.h"
#include "http/json_body.h"
#include "http/query.h"
#include "projects/error.h"
#include "projects/store.h"
#include "projects/workspaces.h"

namespace vk::projects {
namespace {

using http::Request;
using http::Response;

// Exact, lower-case match: "Claude" is not known.
bool known_provider(const std::string& p) { return p == "claude" || p == "codex" || p == "gemini"; }

// Gives the refusal to send, or nothing when the request may go on. `query` is null for a route
// that takes the token from the header alone.
std::optional<Response> check(const Request& req, const http::TokenQuery* query, const RouteState& state,
                              http::TokenForm form = http::TokenForm::HeaderOrQuery) {
    return http::check_token(req, query, *state.auth_token, form);
}

// Saves after a change that must not outlive a failed save: the store goes
// back to the copy taken before the change.
std::optional<ProjectError> save_or_restore(SharedStore& shared, const std::string& path, Store before) {
    // The caller must hold shared.mutex from before the copy was taken until this returns.
    auto saved = shared.store.save(path);
    if (saved) return std::nullopt;
    // Replaces the whole store, so a Project pointer obtained from it earlier must not be used
    // after a failed save.
    shared.store = std::move(before);
    return saved.error();
}

void add_project_list_routes(http::Router& router, const RouteState& state) {
    // The handler copies the route state because it runs long after this function and its
    // reference argument are gone.
    router.add("GET", "/projects", [state](const Request& req) {
        auto query = http::take_token_query(req);
        if (!query) return std::move(query).refusal();
        if (auto refused = check(req, &*query, state)) return *refused;
        http::Json out = http::Json::array();
        // Held until the list is built, as the loop reads the projects in the shared store. With
        // no projects the reply is an empty array.
        std::lock_guard lock(state.project_store->mutex);
        for (const auto& p : state.project_store->store.ordered()) out.push_back(p.to_json());
        return http::json_reply(out);
    });

    // The token form goes to the router as well, which needs it to refuse a request before the
    // body is read. Keep it the same as the form used by check in the handler.
    router.add("POST", "/projects", http::TokenForm::HeaderOrQuery, [state](const Request& req) {
        auto query = http::take_token_query(req);
        if (!query) return std::move(query).refusal();
        Lang lang = http::take_lang(req);
        auto body = http::JsonBody::take(req);
        if (!body) return std::move(body).refusal();
        std::string path;
        std::optional<std::string> name;
        if (auto r = body->required("path", path)) return *r;
        if (auto r = body->optional("name", name)) return *r;
        if (auto refused = check(req, &*query, state)) return *refused;

        auto& shared = *state.project_store;
        // One lock covers the copy, the change, the save and a possible rollback. If it were
        // released in between, putting the copy back could wipe out a change made by another
        // request.
        std::lock_guard lock(shared.mutex);
        Store before = shared.store;
        auto added = register_project(shared.store, path, name);
        if (!added) return project_error(added.error(), lang);
        // A failed save goes through project_error, so unlike in the order and pin routes it is
        // answered with 400, and the new project is gone from memory again.
        if (auto failed = save_or_restore(shared, *state.projects_path, std::move(before)))
            return project_error(*failed, lang);
        return http::json_reply(added->to_json());
    });

    router.add("POST", "/projects/order", http::TokenForm::HeaderOrQuery, [state](const Request& req) {
        auto query = http::take_token_query(req);
        if (!query) return std::move(query).refusal();
        Lang lang = http::take_lang(req);
        auto body = http::JsonBody::take(req);
        if (!body) return std::move(body).refusal();
        std::vector<std::string> ids;
        if (auto r = body->required("ids", ids)) return *r;
        if (auto refused = check(req, &*query, state)) return *refused;

        auto& shared = *state.project_store;
        std::lock_guard lock(shared.mutex);
        Store before = shared.store;
        shared.store.set_order(std::move(ids));
        // Replies with 500 directly, since project_error would give a save error 400. The old
        // order is back in place by then.
        if (auto failed = save_or_restore(shared, *state.projects_path, std::move(before)))
            return http::text_reply(500, failed->message(lang));
        return http::text_reply(200, "ok");
    });
}

void add_project_item_routes(http::Router& router, const RouteState& state) {
    router.add("DELETE", "/projects/{id}", [state](const Request& req) {
        auto query = http::take_token_query(req);
        if (!query) return std::move(query).refusal();
        auto id = http::take_path_param(req, "id");
        // Input errors are answered ahead of the token check: here a bad query or id gets its own
        // refusal even when the token is wrong too.
        if (!id) return std::move(id).refusal();
        Lang lang = http::take_lang(req);
        if (auto refused = check(req, &*query, state)) return *refused;

        auto& shared = *state.project_store;
        std::lock_guard lock(shared.mutex);
        Store before = shared.store;
        // erase_if returns how many projects it removed. Zero means the id is unknown, and the
        // handler leaves with 404 before anything is written.
        if (std::erase_if(shared.store.projects, [&](const Project& p) { return p.id == *id; }) == 0)
            return project_error(ProjectError::not_found(), lang);
        if (auto failed = save_or_restore(shared, *state.projects_path, std::move(before)))
            return project_error(*failed, lang);
        return http::empty_reply(204);
    });

    router.add("POST", "/projects/{id}/pin", http::TokenForm::HeaderOrQuery, [state](const Request& req) {
        auto query = http::take_token_query(req);
        if (!query) return std::move(query).refusal();
        auto id = http::take_path_param(req, "id");
        if (!id) return std::move(id).refusal();
        Lang lang = http::take_lang(req);
        auto body = http::JsonBody::take(req);
        if (!body) return std::move(body).refusal();
        bool pinned = false;
        if (auto r = body->required("pinned", pinned)) return *r;
        if (auto refused = check(req, &*query, state)) return *refused;

        auto& shared = *state.project_store;
        std::lock_guard lock(shared.mutex);
        Store before = shared.store;
        // An error here returns before the save, so the file is not rewritten for a pin that was
        // not set.
        if (auto set = shared.store.set_pinned(*id, pinned); !set) return project_error(set.error(), lang);
        if (auto failed = save_or_restore(shared, *state.projects_path, std::move(before))) {
            // Made once for both the log and the reply, so the log entry carries the text in the
            // request's language.
            std::string text = failed->message(lang);
            log::warn("projects", "ピン留めの保存に失敗しました", {{"error", text}});
            return http::text_reply(500, text);
        }
        return http::text_reply(200, "ok");
    });

    // The query is not consulted for a token on this route: a `token` parameter does not grant
    // access, and check gets a null query.
    router.add("POST", "/projects/{id}/accounts", http::TokenForm::HeaderOnly, [state](const Request& req) {
        auto id = http::take_path_param(req, "id");
        if (!id) return std::move(id).refusal();
        Lang lang = http::take_lang(req);
        auto body = http::JsonBody::take(req);
        if (!body) return std::move(body).refusal();
        std::string provider;
        std::optional<std::string> account_id;
        if (auto r = body->required("provider", provider)) return *r;
        // Leaving account_id out is a valid request: it removes the project's account for that
        // provider.
        if (auto r = body->optional("account_id", account_id)) return *r;
        if (auto refused = check(req, nullptr, state, http::TokenForm::HeaderOnly)) return *refused;

        if (!known_provider(provider)) return http::text_reply(400, "unsupported provider");
        if (account_id) {
            // The account must exist and belong to the named provider: a "codex" account sent with
            // provider "claude" is refused with 400. The lookup is done before the store lock is
            // taken.
            auto account = accounts::get(*account_id);
            if (!account || account->provider != provider) return http::text_reply(400, "invalid account");
        }

        auto& shared = *state.project_store;
        std::lock_guard lock(shared.mutex);
        Store before = shared.store;
        // Points into the shared store, so it is good only under the lock and while the store is
        // not replaced.
        Project* project = shared.store.find(*id);
        if (!project) return project_error(ProjectError::not_found(), lang);
        // An account already set for the provider is overwritten. Erasing one that was never set
        // changes nothing, yet the store is still saved and the project returned.
        if (account_id)
            project->accounts[provider] = *account_id;
        else
            project->accounts.erase(provider);
        // Copied before the save, so the reply does not depend on the pointer into the store.
        Project changed = *project;
        if (auto failed = save_or_restore(shared, *state.projects_path, std::move(before)))
            return project_error(*failed, lang);
        return http::json_reply(changed.to_json());
    });
}

void add_workspace_routes(http::Router& router, const RouteState& state) {
    router.add("GET", "/workspaces", [state](const Request& req) {
        auto query = http::take_token_query(req);
        if (!query) return std::move(query).refusal();
        // The dereference of get("project") below relies on this call refusing a request that
        // lacks the parameter.
        auto record = http::QueryRecord::take(req, {"project"}, {"project"});
        if (!record) return std::move(record).refusal();
        Lang lang = http::take_lang(req);
        if (auto refused = check(req, &*query, state)) return *refused;

        // Read before the store lock is taken: the two locks are never held together.
        std::vector<SessionInput> sessions;
        for (auto& s : state.registry->list())
            sessions.push_back({std::move(s.id), std::move(s.name), std::move(s.agent), std::move(s.cwd), s.idle_ms});
        // Passed with its mutex and not locked here. Taking the lock around this call would break
        // the rule above if the callee locks it too, as a std::mutex cannot be locked twice by one
        // thread.
        auto listed = list_workspaces(*state.project_store, *record->get("project"), sessions);
        if (!listed) return project_error(listed.error(), lang);
        http::Json out = http::Json::array();
        for (const auto& w : *listed) out.push_back(w.to_json());
        return http::json_reply(out);
    });

    router.add("POST", "/workspaces", http::TokenForm::HeaderOrQuery, [state](const Request& req) {
        auto query = http::take_token_query(req);
        if (!query) return std::move(query).refusal();
        Lang lang = http::take_lang(req);
        auto body = http::JsonBody::take(req);
        if (!body) return std::move(body).refusal();
        std::string project_id, name;
        std::optional<std::string> branch;
        if (auto r = body->required("project_id", project_id)) return *r;
        if (auto r = body->required("name", name)) return *r;
        // Stays empty when the client names no branch, and is handed on that way for
        // create_worktree to deal with.
        if (auto r = body->optional("branch", branch)) return *r;
        if (auto refused = check(req, &*query, state)) return *refused;

        // Besides the error reply, the language goes into the call itself, because the callee
        // takes it as an input.
        auto made = create_worktree(*state.project_store, project_id, name, branch, lang);
        if (!made) return project_error(made.error(), lang);
        return http::json_reply(made->to_json());
    });

    // Both inputs come in the query and no body is read, so the route is added without a token
    // form; the check in the handler does the refusing.
    router.add("DELETE", "/workspaces/worktree", [state](const Request& req) {
        auto query = http::take_token_query(req);
        if (!query) return std::move(query).refusal();
        auto record = http::QueryRecord::take(req, {"project_id", "path"}, {"project_id", "path"});
        if (!record) return std::move(record).refusal();
        Lang lang = http::take_lang(req);
        if (auto refused = check(req, &*query, state)) return *refused;

        // A success carries no value, which is why the reply is an empty 204.
        auto removed = remove_worktree(*state.project_store, *record->get("project_id"), *record->get("path"));
        if (!removed) return project_error(removed.error(), lang);
        return http::empty_reply(204);
    });
}

}  // namespace

// Only registers handlers. Each keeps its own copy of the state, so the caller's object need not
// outlive this call, but what the copies share must stay usable while requests are served.
void add_routes(http::Router& router, const RouteState& state) {
    add_project_list_routes(router, state);
    add_project_item_routes(router, state);
    add_workspace_routes(router, state);
}

}  // namespace vk::projects
