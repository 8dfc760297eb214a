/*
 * Splits patterns and paths into segments the same way, scores each route against the path, then
 * looks for the method among the routes that share the best score. The path is settled first, so a
 * wrong method there gives 405 even if a looser pattern would accept it.
 */
#include "http/router.h"

namespace vk::http {
namespace {

std::vector<std::string> split_path(std::string_view path) {
    std::vector<std::string> out;
    // "/" yields one empty segment and "/a/" yields "a" and "", so a trailing slash matters.
    if (path.empty() || path.front() != '/') return out;
    path.remove_prefix(1);
    for (;;) {
        std::size_t slash = path.find('/');
        out.emplace_back(path.substr(0, slash));
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return out;
}

bool is_param(const std::string& seg) { return seg.size() >= 2 && seg.front() == '{' && seg.back() == '}'; }

// How well a route's segments fit the path: -1 for no fit; more fixed
// segments rank higher.
int fit(const std::vector<std::string>& pattern, const std::vector<std::string>& path) {
    if (pattern.size() != path.size()) return -1;
    int fixed = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (is_param(pattern[i])) {
            if (path[i].empty()) return -1;
        } else if (pattern[i] == path[i]) {
            // An earlier fixed segment outweighs all later ones together: with three segments the
            // weights are 8, 4 and 2. A pattern of parameters alone scores 0, which still fits.
            fixed += 1 << (pattern.size() - i);
        } else {
            return -1;
        }
    }
    return fixed;
}

}  // namespace

void Router::add(std::string method, std::string pattern, Handler handler) {
    routes_.push_back({std::move(method), split_path(pattern), std::move(handler), {}, std::nullopt});
}

void Router::add(std::string method, std::string pattern, TokenForm body_token, Handler handler) {
    routes_.push_back({std::move(method), split_path(pattern), std::move(handler), {}, body_token});
}

void Router::add_upgrade(std::string pattern, UpgradeHandler handler) {
    routes_.push_back({"GET", split_path(pattern), {}, std::move(handler), std::nullopt});
}

Router::Match Router::match(std::string_view method, std::string_view path) const {
    auto segments = split_path(path);
    std::string_view wanted = method == "HEAD" ? std::string_view("GET") : method;
    // The best-fitting pattern decides the path; then the method must match.
    int best = -1;
    for (const auto& r : routes_) best = std::max(best, fit(r.segments, segments));
    Match m;
    if (best < 0) return m;
    m.status = 405;
    for (const auto& r : routes_) {
        if (fit(r.segments, segments) != best || r.method != wanted) continue;
        m.status = 200;
        // These point into routes_, so adding a route afterwards may leave them dangling.
        m.handler = r.handler ? &r.handler : nullptr;
        m.upgrade = r.upgrade ? &r.upgrade : nullptr;
        m.body_token = r.body_token;
        // Both lists have equal length here, since fit rejects any other, so one index serves
        // both.
        for (std::size_t i = 0; i < r.segments.size(); ++i)
            if (is_param(r.segments[i]))
                m.params.emplace_back(r.segments[i].substr(1, r.segments[i].size() - 2), segments[i]);
        return m;
    }
    return m;
}

}  // namespace vk::http
