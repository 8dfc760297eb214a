#include "files/paths.h"

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "base/env.h"

namespace vk::files {

std::optional<std::string> canonicalise(const std::string& path) {
    if (path.find('\0') != std::string::npos) return std::nullopt;
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    if (!real) return std::nullopt;
    return std::string(real.get());
}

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
    if (b.size() > p.size()) return std::nullopt;
    for (std::size_t i = 0; i < b.size(); ++i)
        if (p[i] != b[i]) return std::nullopt;
    std::string out;
    for (std::size_t i = b.size(); i < p.size(); ++i) {
        if (!out.empty()) out += '/';
        out += p[i];
    }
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
    if (out.back() != '/') out += '/';
    out += b;
    return out;
}

FileResult<std::string> resolve(const std::string& base, std::string_view requested) {
    auto canonical_base = canonicalise(base);
    if (!canonical_base) return FileError::not_found();
    if (requested.find('\0') != std::string_view::npos) return FileError::nul_in_path();

    std::string candidate = is_absolute(requested) ? "/" : *canonical_base;
    for (auto part : components(requested)) {
        if (part == ".") continue;
        // Refused even where the result would stay inside: a request never needs it.
        if (part == "..") return FileError::outside();
        candidate = join(candidate, part);
    }

    if (auto real = canonicalise(candidate)) {
        if (lies_under(*real, *canonical_base)) return *real;
        return FileError::outside();
    }
    // The candidate does not exist: its nearest existing ancestor decides, so
    // a missing name under a link that leaves the base is still refused.
    auto parts = components(candidate);
    while (!parts.empty()) {
        parts.pop_back();
        std::string ancestor = "/";
        for (auto part : parts) ancestor = join(ancestor, part);
        if (auto real = canonicalise(ancestor)) {
            if (lies_under(*real, *canonical_base)) return candidate;
            return FileError::outside();
        }
    }
    return FileError::outside();
}

std::string home() {
    auto h = env::get("HOME");
    return h ? *h : std::string("/");
}

}  // namespace vk::files
