/*
 * Path helpers that work on "/"-separated components. canonicalise asks the file system; the
 * comparisons and join only look at the text, so "." and ".." are ordinary components to them and
 * links go unnoticed.
 */
#include "files/paths.h"

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "base/env.h"

namespace vk::files {

std::optional<std::string> canonicalise(const std::string& path) {
    if (path.find('\0') != std::string::npos) return std::nullopt;
    // Given a null buffer, realpath allocates the result with malloc, hence free as the deleter.
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    if (!real) return std::nullopt;
    return std::string(real.get());
}

// The views point into the caller's text, which must outlive them. "/a//b/" gives "a" and "b", so
// the leading slash is lost and callers must check for it themselves.
std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < path.size()) {
        std::size_t end = path.find('/', i);
        if (end == std::string_view::npos) end = path.size();
        if (end > i) out.push_back(path.substr(i, end - i));
        i = end + 1;
    }
    return out;
}

namespace {

bool is_absolute(std::string_view p) { return !p.empty() && p.front() == '/'; }

}  // namespace

std::optional<std::string> relative_to(std::string_view path, std::string_view base) {
    if (is_absolute(path) != is_absolute(base)) return std::nullopt;
    auto p = components(path);
    auto b = components(base);
    // Also keeps p[i] in range below.
    if (b.size() > p.size()) return std::nullopt;
    for (std::size_t i = 0; i < b.size(); ++i)
        if (p[i] != b[i]) return std::nullopt;
    std::string out;
    for (std::size_t i = b.size(); i < p.size(); ++i) {
        if (!out.empty()) out += '/';
        out += p[i];
    }
    // Empty when both paths are the same, which differs from nothing: /a/b/c under /a gives "b/c",
    // /a under /a gives "".
    return out;
}

bool lies_under(std::string_view path, std::string_view base) { return relative_to(path, base).has_value(); }

bool same_path(std::string_view a, std::string_view b) {
    return is_absolute(a) == is_absolute(b) && components(a) == components(b);
}

std::string join(const std::string& a, std::string_view b) {
    if (is_absolute(b) || a.empty()) return std::string(b);
    if (b.empty()) return a;
    std::string out = a;
    // Avoids a doubled slash: "/" and "srv" give "/srv".
    if (out.back() != '/') out += '/';
    out += b;
    return out;
}

std::string home() {
    auto h = env::get("HOME");
    return h ? *h : std::string("/");
}

}  // namespace vk::files
