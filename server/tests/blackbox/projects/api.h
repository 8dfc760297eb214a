/*
 * Sends JSON requests to a running server over HTTP and reads the answers back for the project
 * tests. The request helpers all end in send, which builds the headers; add, projects and
 * workspaces also check for a 200 and parse the body. The JSON type keeps keys in insertion order,
 * so a dump can be compared with the server's text byte for byte.
 */
#pragma once

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "support/http_client.h"
#include "support/server_process.h"

namespace vk::test {

using Json = nlohmann::ordered_json;

// Requests to one running server, with its token in the header and an
// optional Accept-Language ("" sends none).
struct Api {
    // Held by reference, so the server process must outlive this object.
    const ServerProcess& server;

    HttpResponse send(const std::string& method, const std::string& target, const std::string& body = {},
                      const std::string& lang = {}, bool bearer = true) const {
        Headers h;
        // With bearer false no Authorization header goes out, which lets a test show what the
        // query token does alone.
        if (bearer) h.emplace_back("Authorization", server.bearer());
        if (!lang.empty()) h.emplace_back("Accept-Language", lang);
        if (!body.empty()) h.emplace_back("Content-Type", "application/json");
        return http_request(server.port(), method, target, h, body);
    }
    HttpResponse get(const std::string& target, const std::string& lang = {}) const { return send("GET", target, {}, lang); }
    HttpResponse post(const std::string& target, const Json& body, const std::string& lang = {}) const {
        return send("POST", target, body.dump(), lang);
    }
    HttpResponse del(const std::string& target, const std::string& lang = {}) const { return send("DELETE", target, {}, lang); }
    // The token in the query, as the client sends it on the pin and order routes.
    HttpResponse post_with_query_token(const std::string& target, const Json& body) const {
        // A target that already has a query gets "&", so "/x?a=1" becomes "/x?a=1&token=...".
        std::string sep = target.find('?') == std::string::npos ? "?" : "&";
        return send("POST", target + sep + "token=" + server.token(), body.dump(), {}, false);
    }

    // Registers a folder; the new project's JSON.
    Json add(const std::string& path) const {
        // A refused add fails the test without stopping it and returns an empty object.
        auto r = post("/projects", {{"path", path}});
        EXPECT_EQ(r.status, 200) << path << ": " << r.body;
        return r.status == 200 ? Json::parse(r.body) : Json::object();
    }
    Json projects() const {
        auto r = get("/projects");
        EXPECT_EQ(r.status, 200) << r.body;
        return Json::parse(r.body);
    }
    Json workspaces(const std::string& project_id) const {
        auto r = get("/workspaces?project=" + url_encode(project_id));
        EXPECT_EQ(r.status, 200) << r.body;
        return r.status == 200 ? Json::parse(r.body) : Json::array();
    }
};

// Keeps the list's order, so it can check sorting; each element needs a string under key.
inline std::vector<std::string> field_of(const Json& list, const char* key) {
    std::vector<std::string> out;
    for (const auto& e : list) out.push_back(e[key].get<std::string>());
    return out;
}

}  // namespace vk::test
