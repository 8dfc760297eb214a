/*
 * Reads the server's own variables and builds the environment handed to child processes. A
 * ChildEnv copies the process environment once, when it is constructed; later edits touch only
 * that copy, and entries() turns it back into NAME=value strings. path_with builds a PATH value
 * from folder lists and leaves storing it to the caller.
 */
#include "base/env.h"

#include <cstdlib>
#include <cstring>

#include "base/text.h"

extern char** environ;

namespace vk::env {

std::optional<std::string> get(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    std::string s(v);
    if (!text::is_valid_utf8(s)) return std::nullopt;
    return s;
}

ChildEnv::ChildEnv() {
    for (char** e = environ; e && *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        // The split is at the first '=', so A=b=c gives the name A and the value b=c; an entry
        // with no '=' is dropped.
        if (!eq) continue;
        std::string name(*e, static_cast<std::size_t>(eq - *e));
        if (name == kTokenVariable) continue;
        vars_.emplace_back(std::move(name), std::string(eq + 1));
    }
}

void ChildEnv::set(const std::string& name, const std::string& value) {
    for (auto& [n, v] : vars_)
        if (n == name) {
            v = value;
            return;
        }
    vars_.emplace_back(name, value);
}

void ChildEnv::remove(const std::string& name) {
    std::erase_if(vars_, [&](const auto& p) { return p.first == name; });
}

std::optional<std::string> ChildEnv::get(const std::string& name) const {
    for (const auto& [n, v] : vars_)
        if (n == name) return v;
    return std::nullopt;
}

std::vector<std::string> ChildEnv::entries() const {
    std::vector<std::string> out;
    out.reserve(vars_.size());
    for (const auto& [n, v] : vars_) out.push_back(n + "=" + v);
    return out;
}

// The first mention of a folder fixes its place: extra /a and /b with current /usr/bin:/a::/bin
// give /a:/b:/usr/bin:/bin.
std::string path_with(const std::vector<std::string>& extra, const std::optional<std::string>& current) {
    std::vector<std::string> parts;
    auto add = [&](const std::string& p) {
        for (const auto& q : parts)
            if (q == p) return;
        parts.push_back(p);
    };
    for (const auto& p : extra) add(p);
    if (current) {
        std::size_t start = 0;
        while (start <= current->size()) {
            std::size_t end = current->find(':', start);
            if (end == std::string::npos) end = current->size();
            // Empty pieces are skipped, since an empty PATH entry means the current folder.
            if (end > start) add(current->substr(start, end - start));
            start = end + 1;
        }
    }
    std::string out;
    for (const auto& p : parts) {
        if (!out.empty()) out.push_back(':');
        out += p;
    }
    return out;
}

}  // namespace vk::env
